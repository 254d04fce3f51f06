; The icon menu from script options with queued answers: cancelled, closed by the additional
; button without a callback; then accepted with two icons of a multiple menu.
(defun show-log (/ r)
  (foreach r (korv_dialog_log T)
    (print (list (car r) (cadr r)))
    (foreach x (cddr r)
      (if (member (car x) '(DISABLED STEPS STATUS)) (print x)))))

(princ "\n; cancelled: nil")
(korv_dialog_answers '("im2") '("cancel"))
(print (mvldclxicon '(("IMALIS" ("a" "b" "c")) ("HEAD" "Pick"))))
(show-log)

(princ "\n; the additional button without a callback closes: nil")
(korv_dialog_answers '("additional"))
(print (mvldclxicon '(("IMA" "whole") ("COMINT" 4) ("ADDITIONALBUTTON" T))))
(show-log)

(princ "\n; accepted: icons 1 and 3 of a multiple menu, the flags and the mask")
(korv_dialog_answers '("im1") '("im3") '("accept"))
(print (mvldclxicon '(("IMALIS" ("a" "b" "c" "d")) ("MULTI" T))))
(print (list mvldcliconret mvldcliconima))

(princ "\n; a single menu accepted: the action of the icon picked, the icon number")
(korv_dialog_answers '("im2") '("accept"))
(print (mvldclxicon '(("IMALIS" ("a" "b")) ("COMLIS" ("first" "second")))))
(print (list mvldcliconret mvldcliconima))

(princ "\n; an icon whose label is no text cannot be picked; BUTNO wins over PRESSED")
(korv_dialog_answers '("im2") '("accept"))
(print (mvldclxicon '(("IMALIS" ("a" "b" "c")) ("TEXLIS" ("one" 2 "three")) ("ERROR" "n/a") ("BUTNO" 3) ("PRESSED" 1.0))))
(print (list mvldcliconret mvldcliconima))

(princ "\n; \"-\": the function call held by the symbol is run, its value is the result")
(defun twice (x) (* 2 x))
(setq call '(twice 21))
(korv_dialog_answers '("im1") '("accept"))
(print (mvldclxicon '(("IMALIS" ("a")) ("COMLIS" ("-call")) ("ONECLICK" T))))

(princ "\n; \"-\" with a symbol holding no list keeps the dialog open; cancel gives nil")
(setq nocall 5)
(korv_dialog_answers '("im1") '("accept") '("cancel"))
(print (mvldclxicon '(("IMALIS" ("a")) ("COMLIS" ("-nocall")))))
(show-log)

(princ "\n; \"+\": a nested menu from the options held by the symbol; its result comes back")
(setq inner '(("IMALIS" ("x" "y")) ("COMLIS" ("inner-x" "inner-y"))))
(korv_dialog_answers '("im1") '("accept"))
(korv_dialog_answers '("im2") '("accept"))
(print (mvldclxicon '(("IMALIS" ("a")) ("COMLIS" ("+inner")))))

(princ "\n; an initial mask with a bit beyond the icons: no action taken for it")
(korv_dialog_answers '("accept"))
(print (mvldclxicon '(("IMALIS" ("a" "b")) ("COMLIS" ("x" "y")) ("PRESSED" 2147483648.0))))
(print (list mvldcliconret mvldcliconima))
