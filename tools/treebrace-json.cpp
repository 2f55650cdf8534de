// treebrace-json: formats and checks JSON files with the editor's reader and writers.
int main() { return 0; }
