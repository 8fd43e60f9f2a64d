// Ball traps: loops of the ball's motion among steel bricks and walls that never
// come down to the bat and never touch some breakable brick, so that once that
// brick is the last one standing the level can never be finished. Found
// exactly, from every state the ball can be in, with the game's own rules of
// motion and collision.
#ifndef PELLARO_LEVELS_TRAPS_H
#define PELLARO_LEVELS_TRAPS_H

#include "levelfile.h"

#include <utility>
#include <vector>

// The sizes of the images, which decide the ball's and the bricks' rectangles
// and the speeds that the bat can give; these are the shipped sprites' sizes.
struct TrapGeometry
{
    int ballW = 16;
    int ballH = 16;
    int batW = 96;
    int batH = 16;
    int brickW = 48;
    int brickH = 32;
};

using Cell = std::pair<int, int>; // row and column, from 0

// The rectangle of the brick in a cell, where the game's level loader puts it.
SDL_Rect brickRect(int row, int column, const TrapGeometry& geometry);

// The loops that bounce off the same steel bricks: one circuit to break.
struct Trap
{
    std::vector<Cell> steel;  // the steel bricks the loops bounce off
    std::vector<Cell> missed; // the breakable bricks that some loop never touches
    int loops = 0;            // how many distinct loops run through it
    int x, y, dx, dy;         // one state on one of them, its lowest: the ball's place and speed
    int frames;               // one round of that loop
    int left, top, right, bottom; // where that loop runs: the ball's places, outermost
};

struct TrapReport
{
    std::vector<Trap> traps;
    int longFlights = 0;   // launches from the bat that stay away over 500 frames
    int longestFlight = 0; // frames, of the longest flight that comes back
    int longestX = 0;      // its launch: the ball's place and speed
    int longestY = 0;
    int longestDx = 0;
};

const int longFlightFrames = 500; // 10 seconds of 20 ms frames

// The cells that a ball from below the wall can get into: the ball moves
// through any cell that holds no steel.
void markReachable(const Level& level, bool reached[wallRows][wallColumns]);

// The ball's places round one loop, from one of its states, by the game's own
// rules among the level's steel alone: a round of `frames` frames.
std::vector<SDL_Rect> traceLoop(const Level& level, int x, int y, int dx, int dy, int frames,
                                const TrapGeometry& geometry = {});

// Follows every state of the ball in a level with the given number (which
// sets the ball's speed), among its steel bricks alone; loops shut inside
// steel, where no ball can get, are left out.
TrapReport findTraps(const Level& level, int number, const TrapGeometry& geometry = {});

#endif
