// Another program writing a data folder, for the tests that read it meanwhile: COUNT changes, each
// of the same text "[n]" in three documents, one after another as fast as they land.

#include "document_store.h"
#include "run_task.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: folder_writer FOLDER COUNT\n");
    return 2;
  }
  DocumentStore store(QStringLiteral("quellmark"), QString::fromLocal8Bit(argv[1]));
  const int count = std::atoi(argv[2]);
  try {
    for (int n = 1; n <= count; ++n) {
      const std::string text = "[" + std::to_string(n) + "]";
      runTask(store.writeDocuments({{QStringLiteral("jobs.json"), text},
                                    {QStringLiteral("counters.json"), text},
                                    {QStringLiteral("settings.json"), text}}));
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
