; Without the layer module every layer may be edited: the pick on "PROTLINES" is taken.
(entmake '((0 . "LINE") (8 . "PROTLINES") (10 0.0 0.0 0.0) (11 5.0 0.0 0.0)))
(korv_answers (entlast))
(print (c:knpoweredit))
(terpri)
