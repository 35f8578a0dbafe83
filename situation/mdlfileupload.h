#pragma once
// Uploads (multipart/form-data bodies): their form fields become request
// parameters, their file parts are stored on disk by the entry point's file
// step; and the attachments of situation messages built on that.
#include "platform/httptypes.h"
#include "platform/multipart.h"
#include "session/mdlsessions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Appends the part as a parameter line "name=value": the value with the
// client's escapes undone ("<br>" a carriage return, "#ae" "ä" … "#ss" "ß"),
// or for a file part the client's file name as sent. Parts that are no
// form-data are left out.
void adddata(platform::RequestInfo& request, const std::string& headers, const std::string& value);

// The client's file name as it meant it: its bytes read as UTF-8 where they
// are, every "?" removed, every character beyond Windows-1252 (which the
// database keeps) replaced by "_".
std::string makefilename(const std::string& name);

// The size of the posted body, in memory or in its temporary file.
std::uint64_t uploadsize(const platform::RequestInfo& request);

// Where a file part goes: number counts the file parts from 1, partName is
// the reader's cleaned name of the part. nullptr drops the part.
using UploadFileStep =
    std::function<std::unique_ptr<platform::MultipartFileSink>(int number, const std::string& partName)>;

// Reads the request's multipart body: every part through adddata, every file
// part to fileStep. Throws for a malformed body, for one of more files than
// [HTTP-Server] DateienJeAnfrage allows (before any part is handed on) or
// for a failing file step.
void readupload(platform::RequestInfo& request, const UploadFileStep& fileStep);

// Writes a part into folder through a temporary file there, put under name
// once the part is complete, or where a file has that name under the first
// free one of "name (2).ext", "name (3).ext" …: a failed upload leaves no
// half file, and no file is overwritten. stored gets the file's path.
std::unique_ptr<platform::MultipartFileSink> storedfile(const std::string& folder, const std::string& name,
                                                        std::function<void(const std::string&)> stored);

// "savenachranhang": files file1, file2, … for the message keyvalue of the
// session's situation, in a folder of that message.
void nachrichtenanhang(platform::RequestInfo& request, platform::ResponseInfo& response,
                       const TSessionPtr& session);

struct StoredAttachment {
  std::string path; // the stored file
  std::string name; // the file name as the client gave it, cleaned
};

// One attachment row per stored file of the message and the message's
// attachment mark, written together; false (and nothing written) when one
// could not be.
bool makefileupload(std::int64_t message, const std::vector<StoredAttachment>& files,
                    const TSessionPtr& session);
