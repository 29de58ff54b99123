# Names holding terminal escape sequences: every line about them shows the
# control characters escaped, so that no name can erase its own warning.
esc=$(printf '\033')
printf 'in the way' > "d${esc}[2K"
{ archive_header 4
  record "..\\evil${esc}[2K${esc}[1A" 'climbs'
  record "C:\\t${esc}]0;title$(printf '\007')" 'drive'
  record "d${esc}[2K\\f" 'under a file'
  record 'last.txt' 'last'
} > x.dat
