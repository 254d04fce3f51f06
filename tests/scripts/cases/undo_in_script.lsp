;; U inside a script file takes back the last top-level expression's commands, as it does
;; between -e expressions: the line and the first copy stay.
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))
(command "_.COPY" "_L" "" "0,0" "0,1")
(command "_.COPY" "_L" "" "0,0" "0,1")
(command "_.U")
(princ (sslength (ssget "X")))
(command "_.U")
(princ (sslength (ssget "X")))
