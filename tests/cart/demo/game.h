/* The game: the title screen, the playfield where the rocket collects stars
   and dodges mines, and the game-over screen. */
#ifndef DEMO_GAME_H
#define DEMO_GAME_H

void game_init(void);
/* One frame of play, after the keys were read. */
void game_frame(void);

#endif
