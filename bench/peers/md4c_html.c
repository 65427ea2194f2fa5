/* Markdown on standard input to HTML with md4c (tables, strikethrough, task lists): the peer
 * that bench/peers/run times md2html against. */
#include <md4c-html.h>
#include <stdio.h>
#include <stdlib.h>

static void write_out(const MD_CHAR* text, MD_SIZE size, void* unused) {
  (void)unused;
  fwrite(text, 1, size, stdout);
}

int main(void) {
  size_t capacity = 1 << 20, length = 0, got;
  char* buffer = malloc(capacity);
  while (buffer && (got = fread(buffer + length, 1, capacity - length, stdin)) > 0) {
    length += got;
    if (length == capacity) buffer = realloc(buffer, capacity *= 2);
  }
  if (!buffer) return 1;
  return md_html(buffer, (MD_SIZE)length, write_out, NULL,
                 MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS, 0);
}
