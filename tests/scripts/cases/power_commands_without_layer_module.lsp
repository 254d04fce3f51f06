; Without the layer module no layer may be edited: the picks on "PROTLINES" and on "0" are
; refused, each saying why (the missing module named once), and the prompt asks again.
(entmake '((0 . "LINE") (8 . "PROTLINES") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))
(setq p (entlast))
(entmake '((0 . "LINE") (8 . "0") (10 0.0 5.0 0.0) (11 5.0 5.0 0.0)))
(korv_answers p (entlast) "^C")
(print (c:knpoweredit))
(terpri)
; The toolkit's dynamic selection switched off: the object selection switches it on while it
; runs (tooltips need it) and off again afterwards.
(mvlcfgset "mvl@ZOR@ObjectSelection@SelectDynamic" 0)
(korv_answers "^C")
(c:knpoweredit)
(print (mvlcfgget "mvl@ZOR@ObjectSelection@SelectDynamic"))
(terpri)
