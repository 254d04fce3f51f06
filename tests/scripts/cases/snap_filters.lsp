; The drawing's entity filters: a command's first point request creates "KNVSNAPSETTINGS" with
; the six default filters; the drawing is saved with them.
; The groups of a filter object after its subclass marker (its own group 5 follows the handle's).
(defun own (f) (cdr (member '(100 . "KvKnvFilterDat") f)))
(defun filters (/ d e out)
  (setq d (dictsearch (namedobjdict) "KNVSNAPSETTINGS"))
  (foreach e d (if (= (car e) 3) (setq out (cons (cdr e) out))))
  (reverse out))
(princ "\nbefore: ") (prin1 (filters))
(korv_answers "0,0" "1,1" "")
(command "LINE")
(princ "\nafter a command: ") (prin1 (filters))
(setq f (dictsearch (cdr (assoc -1 (dictsearch (namedobjdict) "KNVSNAPSETTINGS"))) "HATCH (2)"))
(princ "\nHATCH (2): ")
(prin1 (cons (cdr (assoc 0 f)) (own f)))
(princ)
