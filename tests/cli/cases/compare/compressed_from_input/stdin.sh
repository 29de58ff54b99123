cat z.vka
