# NAMES= as the first command (after free text) names the script's own code page.
printf 'Written on Windows\r\n# in Cyrillic\r\nNAMES=CP1251\r\nPRINT=\xcf\xf0\xe8\xe2\xe5\xf2\r\n' > ru.vkjob
