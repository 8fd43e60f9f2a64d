#ifndef PELLARO_MAIN_H
#define PELLARO_MAIN_H

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

#include <istream>

class Brick;

// Level files: the most characters that each line's field holds.
const int titleLimit = 254;
const int rowCountLimit = 2;
const int rowLimit = 13;
const int flagLimit = 1;

// The window, and the size of the texts along its bottom.
const int hudFontSize = 14;
const int screenWidth = 640;
const int screenHeight = 480;
const int batLift = 48; // the bat's top lies this far above the bottom

// The wall: row lines beyond the eleventh hold no bricks. The cell in row r
// and column c holds a brick at (wallLeft + cellWidth c, wallTop + cellHeight r).
const int wallRows = 11;
const int wallColumns = 13;
const int wallLeft = 8;
const int wallTop = 8;
const int cellWidth = 48;
const int cellHeight = 32;
const int brickKinds = 9;

// The ball's flight, as the frame loop and the level checker both follow it.
const int ballExtent = 16;     // the ball's size as the walls and the bat see it
const int batStep = 8;         // pixels per frame while an arrow is held
const int batTravelWidth = 96; // the bat may go right only while x < W - 96

// The vertical speed of a ball launched in a level.
int ballSpeedOf(int level);

// Moves the ball in flight and bounces it off the left, right and top walls, in
// that order. Returns true when the ball has reached the bottom.
bool moveBall(SDL_Rect& ballRect, int& ballDx, int& ballDy, int screenW, int screenH);

// A ball coming down onto the upper half of the bat goes back up, its
// horizontal speed taken from where it struck.
void bounceOffBat(const SDL_Rect& ballRect, const SDL_Rect& batRect, int& ballDx, int& ballDy);

// Whether the ball, after its move, overlaps a brick; if so it bounces off
// the side it came from.
bool hitBrick(const SDL_Rect& ballRect, const SDL_Rect& brickRect, int& ballDx, int& ballDy);

// One key or window event: the arrows set the bat moving, any release stops
// it, Space launches a ball resting on the bat, Escape and closing quit.
void applyEvent(const SDL_Event& event, bool& quit, int& batSpeed, bool& ballHeld, bool ballOnBat);

// Puts the bat in the middle, its top batLift above the bottom.
void centreBat(SDL_Rect& batRect, int screenW, int screenH, int batW);

// Moves the bat by its speed, within the screen.
void moveBat(SDL_Rect& batRect, int batSpeed, int screenW);

// Keeps the held ball on the bat, ready to leave at the level's speed.
void holdBall(SDL_Rect& ballRect, int& ballDy, bool& ballOnBat, const SDL_Rect& batRect, int level);

// A ball that reached the bottom costs a life and is held on the centred bat.
void loseBall(SDL_Rect& batRect, bool& ballHeld, bool& ballOnBat, int& lives, int screenW,
              int screenH, int batW);

// What a brick of each kind is worth, and the hits that break it (-1: never).
int brickPoints(char cell);
int brickHits(char cell);

// Reads one line of a level file, at most `limit` characters of it. A line
// longer than that, or the end of the file, leaves the stream failed, so that
// every later read gives empty text.
std::string readField(std::istream& in, int limit);

// '1' to '9' make bricks; all but '9' can be broken.
bool isBrickCell(char cell);
bool isBreakableCell(char cell);

// Composes prefix, number in decimal and suffix into one text.
std::string convertToString(const std::string& prefix, int number);
std::string convertToString(const std::string& prefix, int number, const std::string& suffix);

// Reads "level<N>.txt": renders its title, replaces the brick table, adds the
// breakable bricks to bricksLeft and tells whether another level follows.
bool loadLevel(int level, SDL_Surface*& levelTitle, TTF_Font* font, SDL_Surface** brickSprites,
               unsigned& bricksLeft, Brick**& bricks, unsigned& brickCount);

// Frees a brick table made by loadLevel, with its bricks, and sets it to null.
void releaseBricks(Brick**& bricks);

// Loads one BMP image; null for a file that would not load, a bitmap that holds
// less than its header claims, or an image that cannot be drawn.
SDL_Surface* loadSprite(const char* name);

// The bitmaps the game opens, by name: the bat, the ball, then the bricks of
// kinds 1 to 9. Whatever brings its own bitmaps names them from here.
const int spriteCount = 2 + brickKinds;
const char* const spriteFiles[spriteCount] = {
    "bat.bmp",    "ball.bmp",   "brick1.bmp", "brick2.bmp", "brick3.bmp", "brick4.bmp",
    "brick5.bmp", "brick6.bmp", "brick7.bmp", "brick8.bmp", "brick9.bmp"};

// Loads the bat, the ball and the nine brick images, keyed on pure red.
bool loadBaseGraphics(SDL_PixelFormat* displayFormat, SDL_Surface*& batSprite,
                      SDL_Surface*& ballSprite, SDL_Surface** brickSprites);

#endif
