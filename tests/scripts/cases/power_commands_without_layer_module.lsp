; Without the layer module every layer may be edited: the pick on "PROTLINES" is taken.
(entmake '((0 . "LINE") (8 . "PROTLINES") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))
(korv_answers (entlast))
(print (c:knpoweredit))
(terpri)
; The toolkit's dynamic selection switched off: the object selection switches it on while it
; runs (tooltips need it) and off again afterwards.
(mvlcfgset "mvl@ZOR@ObjectSelection@SelectDynamic" 0)
(korv_answers "^C")
(c:knpoweredit)
(print (mvlcfgget "mvl@ZOR@ObjectSelection@SelectDynamic"))
(terpri)
