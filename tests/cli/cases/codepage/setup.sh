# Archives as the Windows program writes them: names in the system's code
# page, backslashes between folders, no exact Linux name. Written byte by
# byte, so that no converter of ours makes the fixture.
source "$CASE_DIR/../../../archive_bytes.sh"

# Windows-1252: "café\résumé.txt", "Ünïcödé.txt", and a name holding 0x81,
# a byte the code page does not define.
archive_1252() {
    { archive_header 3
      record $'caf\xe9\\r\xe9sum\xe9.txt' 'one'
      record $'\xdcn\xefc\xf6d\xe9.txt' 'two'
      record $'odd\x81.txt' 'three'
    } > old1252.vka
}

# Windows-1251: "Документы\отчёт.txt".
archive_1251() {
    { archive_header 1
      record $'\xc4\xee\xea\xf3\xec\xe5\xed\xf2\xfb\\\xee\xf2\xf7\xb8\xf2.txt' 'report'
    } > old1251.vka
}

# Windows code page 932: "表\テスト.txt"; the second byte of 表 (95 5C) is the
# byte of a backslash, which must not split the name.
archive_932() {
    { archive_header 1
      record $'\x95\x5c\\\x83\x65\x83\x58\x83\x67.txt' 'test'
    } > old932.vka
}
