// The update client's process-wide state read from the two documents: the
// local configuration "mdconf.xml" in the client folder and the server update
// document "halcor.xml" in the update folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "updater/cancel_event.h"
#include "updater/xml_node.h"

namespace halcor {

// An installed product of the local configuration.
struct ProductEntry {
  std::u16string id;
  std::u16string version;
  int enable = 1;
};

// An update the server offers.
struct UpdateItem {
  std::u16string id;
  std::u16string version;
  int reboot = 0;
  int force = 0;
  int wait = 1;
  int os = 0;
  std::u16string info;
  int infoIsPage = 0;  // 1 when the info type is not "text": the info is a page address
  std::u16string url;
  std::u16string hash;
  int needDownload = 1;
  int ready = 0;
};

// Result codes of the update worker, posted with its final status.
inline constexpr int kResultDone = 0;
inline constexpr int kResultCancelled = 1;
inline constexpr int kResultDownloadFailed = 2;
inline constexpr int kResultServerDocumentBad = 3;
inline constexpr int kResultNotStarted = 4;

// The worker's thread priorities (the platform's values).
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityNormal = 0;

// What the worker posts to the progress dialog: kStatusProgress with a
// percentage, then kStatusFinished with the result code.
inline constexpr int kStatusFinished = 0;
inline constexpr int kStatusProgress = 1;
using StatusPoster = std::function<void(int kind, int value)>;

class CUpdateConfig {
 public:
  // The process's object, created at the first call.
  static CUpdateConfig& Get();

  // Takes the operating-system bit and the folders of the current machine.
  CUpdateConfig();
  CUpdateConfig(const CUpdateConfig&) = delete;
  CUpdateConfig& operator=(const CUpdateConfig&) = delete;

  // Reads "mdconf.xml". 1 when it exists, loads and names code, oem and url;
  // otherwise 0, logged.
  int LoadLocalConfig();
  // Writes "mdconf.xml" whole from the fields; 1 when saved. A failed save
  // leaves the former file. The product list is taken from the file as it
  // is at the save (installers record their versions in it meanwhile).
  int SaveLocalConfig();
  // Reads the saved "halcor.xml": server codes, info span (a span that differs
  // from the local time span replaces it and is saved at once), the message
  // and the updates the offer rule accepts. 1 only when the document loaded
  // and both codes equal the local ones (any letter case); result code 3 when
  // it did not load.
  int ReadServerDocument();
  std::u16string Title() const { return title; }

  // Whether an offered item is taken: a product not installed is always
  // offered; an installed one only when its enable is on and its version,
  // read as a leading decimal number, is below the offered one.
  bool AcceptOffer(const UpdateItem& item) const;

  // The reading steps on a loaded document, for callers holding one.
  void ReadLocalValues(const CXmlNodeWrapper& root);
  void ReadProducts(const CXmlNodeWrapper& root);
  void ReadServerBase(const CXmlNodeWrapper& root);
  void ReadServerMessageAndUpdates(const CXmlNodeWrapper& root);
  bool ServerCodesMatch() const;

  std::filesystem::path LocalConfigPath() const;
  std::filesystem::path ServerDocumentPath() const;

  // From the server update document.
  std::u16string serverCode;
  std::u16string serverOem;
  int infoSpan = 30;
  std::u16string messageId;
  int messageIsPage = 1;
  std::u16string messageText;
  std::vector<UpdateItem> updates;
  // From the local configuration.
  std::u16string url;
  std::u16string code;
  std::u16string oem;
  std::u16string title;
  int infoUser = 1;
  int timeSpan = 30;
  int64_t lastInfoTime = 0;  // seconds since 1970-01-01 UTC
  std::u16string lastMessageId = u"0";
  std::map<std::u16string, ProductEntry> products;  // ordered by UTF-16 code unit

  // The worker's state. `notify` hands a status to the progress dialog's
  // thread; empty once the dialog is gone.
  StatusPoster notify;
  std::atomic<int> cancelFlag{0};
  int resultCode = kResultNotStarted;
  CancelEvent cancelEvent;
  int osBit = 0;
  int threadPriority = kThreadPriorityLowest;
  std::filesystem::path clientFolder;
  std::filesystem::path updateFolder;
  int rebootNeeded = 0;  // OR of the reboot flags of the installers that reported success
};

}  // namespace halcor
