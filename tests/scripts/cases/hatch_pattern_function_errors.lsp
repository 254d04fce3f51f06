; Refused arguments of the pattern functions; the hatch as it was after each.
(upd '(("TYPE" "P") ("NAME" "GRID") ("SCALE" 1.0)))
(show "before" (stored))
