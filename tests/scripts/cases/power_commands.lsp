; The power commands on plain entities with the layer module: a pick on a protected layer is
; refused with its text and a window pick is refused, both asking again; a cancel sends nothing.
(entmake '((0 . "LINE") (8 . "PROTLINES") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))
(setq p (entlast))
(entmake '((0 . "LINE") (8 . "0") (10 0.0 5.0 0.0) (11 5.0 5.0 0.0)))
(setq f (entlast))
(defun show (label value) (print (list label value)))
(korv_cmdlog T)
(korv_answers p (ssadd f) f)
(show "edit" (c:knpoweredit))
(korv_answers "^C")
(show "copy cancelled" (c:knpowercopy))
(korv_answers p "^C")
(show "recall takes a protected layer" (c:knpowerrecall))
; A pick-first set of members not picked singly is not taken as the first selection.
(mvlsssetfirst (ssadd f) (ssadd))
(korv_answers "^C")
(show "pick-first refused" (c:knpoweredit))
; The erase takes the implied selection; without one it asks.
(mvlsssetfirst (ssadd f) (ssadd))
(show "erase implied" (c:knpowererase))
(korv_answers "^C")
(show "erase cancelled" (c:knpowererase))
(show "commands run" (korv_cmdlog T))
; Messages to the objects of a set, with a rescale record.
(show "send" (mvlobjsendmsgss (list (list "ACT" "UPDATEOBJ") (list "SS" (ssadd f)))))
(show "rescale" (mvlobjsendmsgss (list (list "ACT" "RS") (list "SS" (ssadd f))
                                       (list "DATA" (list (cons "NEWSYMSCALE" T) (list "OLDSYMSCALE" 1.0)
                                                          (list "CORNERS" (list 0 0 0) (list 1 1 0)))))))
(korv_answers "^C")
(show "send cancelled" (mvlobjsendmsgss (list (list "ACT" "UPDATEOBJ"))))
; The handler registry, filtered by owner.
(command "knobjdump" "" "" "MVF" "")
(terpri)
