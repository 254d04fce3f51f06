; Double clicks played through korv_double_click, with a recording script bridge: a double click
; on an object's member runs the power edit on it at that point without a prompt (the bridge
; first loads the type's callbacks), the host's pick-first set cleared at once (the edit takes
; it over); with CTRL or ALT held, or on empty model space, the host keeps the message.
; knobjpreparepowercmd answers nil.
(setq calls nil)
(defun C:MVLOBJ_LISP_FROM_C (fn args) (setq calls (cons (list fn args) calls)) T)
;; The recorded calls without entity names: a callback's name, action and pick; a load as it came.
(defun recorded ()
  (mapcar '(lambda (c)
             (if (eq (type (car c)) 'STR)
               (list (car c) (cdr (assoc "ACT" (cadr c))) (cdr (assoc "PICK" (cadr c))))
               c))
          calls))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 10.0 0.0 0.0)))
(setq s (mvlobjcollectc (list (list "ENT" (entlast)) '("SORT" "CEN"))))
(show "with CTRL" (korv_double_click '(5.0 0.0 0.0) "CTRL"))
(show "with ALT" (korv_double_click '(5.0 0.0 0.0) "alt"))
(show "on empty space" (korv_double_click '(50.0 50.0 0.0)))
(entmake '((0 . "LINE") (10 0.0 50.0 0.0) (11 10.0 50.0 0.0)))
(sssetfirst nil (ssadd (entlast)))
(show "on the member, then the pick-first set" (list (korv_double_click '(5.0 0.0)) (ssgetfirst)))
(show "prepare" (knobjpreparepowercmd))
(princ)
