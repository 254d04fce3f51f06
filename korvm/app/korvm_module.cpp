// The main module korvm.
