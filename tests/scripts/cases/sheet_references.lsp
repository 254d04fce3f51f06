; External references on the sheet drawing: the block REF comes from the file ref.dxf, holds a
; circle on REF|0 and the nested block REF|INNER, whose line (10 long, on REF|HIDDEN: colour 3,
; linetype REF|DASHED) lies at 140..160 on the x axis once REF is placed at 100 scaled by 2.
(setvar "TILEMODE" 1)
(setq ref (ssname (ssget "_X" '((2 . "REF"))) 0))
(setq bolt (ssname (ssget "_X" '((2 . "BOLT"))) 0))
(setq line (ssname (ssget "_X" '((0 . "LINE"))) 0))
(princ "names: ")
(prin1 (list (mvlxrefnam (list (list "ENT" ref))) (mvlxrefnam (list (list "ENT" bolt))) (mvlxrefnam '(("LAY" "A|B")))
             (mvlxrefnam '(("LAY" "AB"))) (mvlxrefnam '(("XREF" "REF"))) (mvlxrefnam '(("XREF" "BOLT")))
             (mvlxrefnam (list (list "XREFLIS" (tblsearch "BLOCK" "REF")))) (mvlxrefnam nil)))
(princ "\nlocal: ")
(prin1 (list (mvlxrlay "REF|0") (mvlxrlay "PLAIN") (mvlxrlay "A|B|C")))
; An ordinary line goes in itself; the nested line as a copy on HIDDEN, made for it.
(princ "\nHIDDEN before: ")
(prin1 (tblsearch "LAYER" "HIDDEN"))
(korv_answers line '(150.0 0.0 0.0) "")
(setq ss (mvlxrefadd))
(setq copy (entget (ssname ss 1)))
(princ "\nset: ")
(prin1 (list (sslength ss) (eq (ssname ss 0) line)
             (mapcar '(lambda (g) (assoc g copy)) '(0 8 10 11))))
(princ "\nHIDDEN after: ")
(prin1 (mapcar '(lambda (g) (assoc g (tblsearch "LAYER" "HIDDEN"))) '(2 62 6)))
(princ "\nlog: ")
(prin1 (korv_cmdlog T))
; A given set receives the picks; no result. A second copy finds the layer made.
(setq given (ssadd))
(korv_answers '(150.0 0.0 0.0) "")
(princ "\ngiven: ")
(prin1 (list (mvlxrefadd given) (sslength given) (korv_cmdlog T)))
; A collection cancelled after a copy (the REF circle's edge) takes it back: the run goes on
; with (mvlxrefadd) failing and the count compared after it; cancelled into the given set, the
; copy leaves the set too.
(setq before (sslength (ssget "_X")))
(korv_answers '(114.0 10.0 0.0) "^C")
(princ "\n")
