cat y.vka
