; What the start-up set-up left in the drawing: how it was started, its values and its styles.
(defun startup-report (/ name)
  (princ (strcat "start-up type: " (knStartupType) "\n"))
  (foreach name '("LIMMIN" "LIMMAX" "GRIDUNIT" "SNAPUNIT" "CHAMFERA" "CHAMFERB" "FILLETRAD" "LUPREC" "LTSCALE")
    (princ (strcat name ": "))
    (princ (getvar name))
    (princ "\n"))
  (foreach name '("STANDARD" "USER1" "USER2" "USER3" "1" "3" "4")
    (princ (strcat "style " name ": "
                   (if (tblsearch "STYLE" name) (cdr (assoc 3 (tblsearch "STYLE" name))) "none")
                   "\n")))
  (princ))

; Gives a style of the drawing another name (an old drawing's names).
(defun rename-style (old new / data)
  (setq data (entget (tblobjname "STYLE" old)))
  (entmod (subst (cons 2 new) (assoc 2 data) data))
  (princ))
