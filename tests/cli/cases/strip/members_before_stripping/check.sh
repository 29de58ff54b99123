# Members and patterns match the stored path: a/b/c chooses what comes
# back as b/c, f3 is left out by its own name, and b, which is only a
# stripped form, chooses nothing.
[ "$(cd out && find . | sort | tr '\n' ' ')" = '. ./b ./b/c ./b/c/hl ' ]
