; Without the hatch-behaviour module a text inside a contour is not cut out: the contour comes
; back whole and the boundaries traced around the text are erased again. A text that reaches out
; of the contour leaves a frame cut off at the contour's box, which closes no loop: the contour
; found is still answered, and nothing says it was not found.
(setq area (set-of (append (sq 0.0 0.0 10.0 10.0) (list (mk '((0 . "TEXT") (10 2.0 2.0 0.0) (40 . 1.0) (1 . "AB")))))))
(setq n0 (count-all))
(setq r (mvlkontur area '(1.0 9.0 0.0) 0 0.5))
(show "whole" (written r))
(erase-result r)
(show "nothing left" (= n0 (count-all)))
(setq area (set-of (append (sq 20.0 0.0 30.0 10.0) (list (mk '((0 . "TEXT") (10 22.0 2.0 0.0) (40 . 1.0) (1 . "BRACKET B-12")))))))
(setq n0 (count-all))
(setq r (mvlkontur area '(21.0 9.0 0.0) 0 0.5))
(show "reaching out" (written r))
(erase-result r)
(show "nothing left" (= n0 (count-all)))
