; Test patterns: every form the reader takes.

*Ladder, rungs and rails
0, 0,0, 0,1
90, 0,0, 0,4 ; rails four apart
   
*TICKS
45, 0.5,0, 0.25,0.5, 0.2,-0.1,0,-0.1
