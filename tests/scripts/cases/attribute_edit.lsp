; The attribute dialog driven by queued answers: 23 values over three pages, a locked tag written
; TAG{n} in the values, Enter moving the focus past a locked field, going back from the short
; last page, cancel; then the values of a block reference. Each run prints its result and what
; the dialog showed last (disabled fields, focus, steps, status).
(defun show-log (/ r)
  (foreach r (korv_dialog_log T)
    (print (list (car r) (cadr r)))
    (foreach x (cddr r)
      (if (or (not (eq (type (car x)) 'STR)) (member (car x) '("ddatte" "blnam" "block" "prompt_1" "edit_1" "edit_3" "edit_4" "prompt_4")))
        (print x)))))
(setq items '() i 1)
(while (<= i 23)
  (setq items (append items (list (list (if (= i 14) "TAG14{2}" (strcat "TAG" (itoa i))) (strcat "v" (itoa i))
                                        (if (= i 4) "" (strcat "Prompt " (itoa i))))))
        i (1+ i)))

(princ "\n; pages forward and back, a locked field, Enter, OK, changed values only")
(korv_dialog_answers '("edit_1" "new1") '("next") '("next") '("voriger") '("edit_4" "x") '("edit_3" "new13")
                     '("edit_3" ENTER) '("accept"))
(print (mvlattedit1 (list (list "INLIST" items) '("HEADER" "Head") '("TAGUN" ("tag14")) '("CHGFLG" T))))
(show-log)

(princ "\n; Enter in the last field of a page turns it; the steps run out: cancelled")
(korv_dialog_answers '("edit_10" ENTER))
(print (mvlattedit1 (list (list "INLIST" items) '("TAGUN" ("TAG11" "TAG12")))))
(show-log)

(princ "\n; every value, nothing changed")
(korv_dialog_answers '("accept"))
(print (mvlattedit1 (list (list "INLIST" '(("A" "1") ("B" "2" "Second"))))))
(show-log)

(princ "\n; a block reference")
(entmake '((0 . "BLOCK") (2 . "B1") (70 . 2) (10 0.0 0.0 0.0)))
(entmake '((0 . "ATTDEF") (10 0.0 0.0 0.0) (40 . 1.0) (1 . "") (3 . "Part number") (2 . "PN") (70 . 0)))
(entmake '((0 . "ATTDEF") (10 0.0 1.0 0.0) (40 . 1.0) (1 . "") (3 . "Material") (2 . "MAT") (70 . 0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "INSERT") (2 . "B1") (10 0.0 0.0 0.0) (66 . 1)))
(entmake '((0 . "ATTRIB") (10 0.0 0.0 0.0) (40 . 1.0) (1 . "123") (2 . "PN") (70 . 0)))
(entmake '((0 . "ATTRIB") (10 0.0 1.0 0.0) (40 . 1.0) (1 . "steel") (2 . "MAT") (70 . 0)))
(entmake '((0 . "SEQEND")))
(korv_dialog_answers '("edit_2" "brass") '("accept"))
(print (mvlattedit1 (list (list "ENAME" (entlast)) '("CHGFLG" T))))
(show-log)

(princ)
