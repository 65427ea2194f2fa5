/* Classifies every line of a labelled corpus ("LABEL<TAB>TEXT") with libexttextcat, using the
 * fingerprint configuration given, and prints "LABEL<TAB>ANSWER" per line: its answer as it
 * gives it ("[fi]", several candidates as "[fi][et]", "SHORT" or "UNKNOWN"), or "none". Built by
 * bench/peers/run only; the program itself never uses it. */
#include <libexttextcat/textcat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: textcat_corpus CONF FINGERPRINT_DIR/ < corpus.tsv\n");
    return 2;
  }
  void *handle = special_textcat_Init(argv[1], argv[2]);
  if (!handle) {
    fprintf(stderr, "textcat_corpus: can't load %s\n", argv[1]);
    return 1;
  }
  textcat_SetProperty(handle, TCPROP_UTF8AWARE, 1);
  char *line = NULL;
  size_t size = 0;
  while (getline(&line, &size, stdin) > 0) {
    char *tab = strchr(line, '\t');
    if (!tab) continue;
    *tab = '\0';
    const char *text = tab + 1;
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    const char *answer = textcat_Classify(handle, text, length);
    printf("%s\t%s\n", line, answer ? answer : "none");
  }
  free(line);
  textcat_Done(handle);
  return 0;
}
