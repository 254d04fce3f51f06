; The module's selection on a drawing with locked layers, layers whose names hold wildcard
; characters and a proxy entity (the mark of a module that is not loaded). Every line shows one
; answer; the host variables the selection sets are shown after each selection.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun members (ss / i out)
  (setq i 0)
  (if ss
    (repeat (sslength ss)
      (setq out (cons (strcat (cdr (assoc 0 (entget (ssname ss i)))) " " (cdr (assoc 8 (entget (ssname ss i))))) out))
      (setq i (1+ i))))
  (reverse out))
(defun vars () (list (getvar "PICKSTYLE") (getvar "SNAPMODE") (getvar "USERS1")))

(setvar "PICKSTYLE" 2)
(setvar "SNAPMODE" 1)
(setvar "USERS1" "mine")
(show "variables" (vars))

; Every entity ("_X"): entities on locked layers left out with flag 1, proxies always.
(setq all (mvlssget '(("STR" "_X") ("EXTRA" 1))))
(show "unlocked layers" (members all))
(show "recorded" (mvlsssetnodel all))
(show "variables" (vars))
(show "every layer" (members (mvlssget '(("STR" "_X")))))
(show "with proxies" (members (mvlssget '(("STR" "_X") ("EXTRA" 9)))))
(show "nothing left" (mvlssget '(("STR" "_X") ("EXTRA" 1) ("FILTER" ((8 . "Locked"))))))
(show "filtered" (members (mvlssget '(("STR" "_X") ("EXTRA" 1) ("FILTER" ((0 . "LINE") (8 . "*A")))))))
(show "variables" (vars))

; A window over the mark and two lines, a crossing and a pick, with the pick style asked for.
(show "window" (members (mvlssget '(("STR" "_W") ("PT1" (-1.0 -1.0)) ("PT2" (40.0 12.0)) ("EXTRA" 1)))))
(show "polygon" (members (mvlssget '(("STR" "_WP") ("PT1" ((-1 -1) (40 -1) (40 12) (-1 12))) ("EXTRA" 9)))))
(korv_answers "C" '(-1.0 -1.0) '(40.0 12.0) "")
(show "crossing answered" (members (mvlssget '(("PICKSTYLE" 1)))))
(show "variables" (vars))
(setq mark (ssname (ssget "X" '((0 . "KORV_PROXY_ENTITY"))) 0))
(korv_answers mark "")
(show "pick of the mark" (mvlssget))
(show "variables" (vars))
(korv_answers mark "")
(show "pick of the mark, proxies allowed" (members (mvlssget '(("EXTRA" 12)))))
(show "variables" (vars))
