cat a.vka
