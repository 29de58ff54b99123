test "$(head -c2 j.vka | od -An -tx1 | tr -d ' ')" = fd37
