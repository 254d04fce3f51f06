; Pattern names in file order: headers with and without a description, in either case, the
; name as it stands up to the comma; comments and definition lines are skipped.
*bricks, courses of bricks
0, 0,0, 0,1
0, 0,0, 0,1 ; a definition line longer than eighty characters, whose tail is no *FAKE, not a pattern
*Plain
45, 0,0, 0,0.5
;*COMMENTED, a header commented out
* Spaced , blanks around the name belong to it
0, 0,0, 0,1
*LAST,
90, 0,0, 0,2
