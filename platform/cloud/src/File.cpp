#include "Cloud/File.h"

#include "Stub.h"

namespace Cloud {
std::shared_ptr<File> File::fileWithData(NS::Data) { CLOUD_STUB(); }
std::shared_ptr<File> File::fileWithName(const std::string&, NS::Data) { CLOUD_STUB(); }
std::string File::name() const { CLOUD_STUB(); }
std::optional<std::string> File::url() const { CLOUD_STUB(); }
bool File::isDirty() const { CLOUD_STUB(); }
void File::getDataInBackground(DataResultBlock) { CLOUD_STUB(); }
std::pair<std::optional<NS::Data>, NS::OptionalError> File::getData() { CLOUD_STUB(); }
std::optional<std::string> File::pathForURL(const NS::URL&) { CLOUD_STUB(); }
std::optional<std::string> File::pathForURL(const std::string&) { CLOUD_STUB(); }
std::shared_ptr<File> File::stored(std::string, std::string) { CLOUD_STUB(); }
}
