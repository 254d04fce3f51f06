; The product's menus: partial menus loaded only while a product group is in use, registered
; menu commands issued after the host's menu commands, the menu state and the menu backup.
(defun groups ()
  (princ "groups:")
  (foreach g '("KN" "OTHER" "DUVIR" "VAZIZE" "BAD")
    (if (menugroup-loaded g) (princ (strcat " " g))))
  (princ "\n"))
(defun menugroup-loaded (g) (wcmatch (korv_menus) (strcat "*GROUP " g " *")))
(groups)
; No product group: nothing is reloaded after MENULOAD.
(command "_.MENULOAD" "other")
(groups)
(mvlosmnuregcmd '(("GROUP" "DUVIR") ("CMD" "P1=+DUVIR.DPOP")))
(mvlosmnuregcmd '(("GROUP" "NOTLOADED") ("CMD" "P1=+NOTLOADED.X")))
(mvlosmnuregcmd '(("GROUP" "VAZIZE") ("CMD" "GVAZIZE.V2=~")))
; The product group: both partial menus come, and the next menu command issues the registrations
; whose group is loaded.
(command "_.MENULOAD" "kn")
(groups)
(princ (korv_menus))
; Unloaded, and loaded again once the command ended.
(command "_.MENUUNLOAD" "DUVIR")
(groups)
; A menu file at fault is named with its line.
(command "_.MENULOAD" "bad")
(groups)
; By now every registration whose group is loaded was issued: DUVIR's pop-up is on the bar, V2
; is grayed.
(princ (korv_menus))
(princ (strcat "program folder found: " (if (mvlkorvdir) "yes" "no") "\n"))
(princ "menu backup: ")
(princ (mvlmenubkup "acad"))
(princ "\nmenu state set: ")
(princ (kvnvmnusetstate 2))
(princ)
