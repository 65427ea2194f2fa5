/* Classifies every line of a labelled corpus ("CODE<TAB>TEXT") with libexttextcat, using the
 * fingerprint configuration given, and prints "CODE<TAB>ANSWER" per line (the first language of
 * the answer, or "none"). Built by bench/peers/run only; the program itself never uses it. */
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
    const char *answer = textcat_Classify(handle, text, strlen(text));
    char first[64] = "none";
    if (answer && answer[0] == '[') {
      size_t n = strcspn(answer + 1, "]");
      if (n < sizeof first) {
        memcpy(first, answer + 1, n);
        first[n] = '\0';
      }
    }
    printf("%s\t%s\n", line, first);
  }
  free(line);
  textcat_Done(handle);
  return 0;
}
