; A drawing from scratch gets the standard's defaults; then it is given the style names of an
; old drawing and an entity, and saved.
(startup-report)
(rename-style "USER1" "1")
(rename-style "USER2" "3")
(rename-style "USER3" "4")
(entmake '((0 . "LINE") (10 100.0 100.0 0.0) (11 150.0 120.0 0.0)))
(setvar "LIMMAX" '(50.0 40.0))
