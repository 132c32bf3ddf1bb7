/* The near-minimal full-screen menu qor-setup is measured against: one
 * screen, a marker on three rows, Down moves it, q quits. Plain ncursesw,
 * nothing more, so its figures are what the library itself costs. */
#include <curses.h>
#include <locale.h>

static const char *const items[] = {" Change default options ", " Adjust screen colors   ", " Quit and save settings "};
enum { ITEMS = sizeof items / sizeof items[0] };

static void draw(int marked) {
  for (int i = 0; i < ITEMS; ++i) {
    if (i == marked) attron(A_REVERSE);
    mvaddstr(10 + i, 28, items[i]);
    if (i == marked) attroff(A_REVERSE);
  }
  refresh();
}

int main(void) {
  setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  mvaddstr(0, 28, "QOr Protocol Setup v1.10");
  mvaddstr(24, 26, "ESC - quit and save");
  int marked = 0;
  for (;;) {
    draw(marked);
    int key = getch();
    if (key == 'q') break;
    if (key == KEY_DOWN) marked = (marked + 1) % ITEMS;
  }
  endwin();
  return 0;
}
