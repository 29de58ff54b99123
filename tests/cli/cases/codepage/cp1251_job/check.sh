# Read in Windows-1251 first, then as raw bytes once NAMES=RAW said so
# (CHDIR_OUT=raw is taken inside out).
[ "$(cat 'out/Документы/отчёт.txt')" = report ]
[ "$(cat out/raw/$'\xc4\xee\xea\xf3\xec\xe5\xed\xf2\xfb'/$'\xee\xf2\xf7\xb8\xf2.txt')" = report ]
