; mvlattchk1, the block check as scripts call it: (path name [("ISLOWER" value)]). T when the block
; is in the drawing or was loaded from the drawing file named after it in the folder (its name in
; lower case with a non-nil ISLOWER; a path "=file" names the file itself); nil when the file is
; missing and for arguments that do not parse. Each row: what, the answer, the block then.
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 4.0 0.0 0.0)))
(command "_.WBLOCK" "ac_bolt.dwg" "" '(0 0) (entlast) "")
(command "_.OOPS")
(command "_.WBLOCK" "ac_nut.dwg" "" '(0 0) (entlast) "")
(foreach row
  '(("no file AC_BOLT.dwg" (mvlattchk1 "." "AC_BOLT") "AC_BOLT")
    ("ISLOWER nil" (mvlattchk1 "." "AC_BOLT" '("ISLOWER" nil)) "AC_BOLT")
    ("ISLOWER T" (mvlattchk1 "." "AC_BOLT" '("ISLOWER" T)) "AC_BOLT")
    ("there now" (mvlattchk1 "." "AC_BOLT") "AC_BOLT")
    ("ISLOWER in a keyword list" (mvlattchk1 "." "AC_NUT" '(("ISLOWER" T))) "AC_NUT")
    ("the file named" (mvlattchk1 "=ac_bolt.dwg" "AC_SCREW") "AC_SCREW")
    ("a missing file named" (mvlattchk1 "=ac_none.dwg" "AC_NONE") "AC_NONE")
    ("no name" (mvlattchk1 ".") nil)
    ("a name that is no text" (mvlattchk1 "." 5) nil)
    ("no arguments" (mvlattchk1) nil))
  (show (car row) (list (eval (cadr row)) (if (caddr row) (cdr (assoc 2 (tblsearch "BLOCK" (caddr row))))))))
(princ "\n")
