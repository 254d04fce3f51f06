;; Changes the example drawing through system variables, entity lists and commands.
(setvar "TEXTSIZE" 2.5)
(setvar "CLAYER" "HOLES")
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 80.0 60.0 0.0)))
(command "_.ERASE" (entnext) "")
(command "_.UNDO" "_BE")
(command "_.UNDO" "_E")
(princ "\nedited\n")
(princ)
