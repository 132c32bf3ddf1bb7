/*
 * Lists the driver files inside a disk image: it checks that the file is a disk image, then
 * searches it for the driver's file name and keeps each match's DOS path.
 */
#include "system/web/drivers_in_image.h"

#include "disk_image/disk_image.h"
#include "driver/driver_name.h"

namespace qor {

std::vector<std::string> DriversInImage(FileServices& files, const std::string& path) {
  if (ProbeImage(files, path).kind != ImageKind::DiskImage) return {};
  std::vector<std::string> found;
  for (const FoundPath& driver : SearchImage(files, path, DriverFileName).found) found.push_back(driver.dosPath);
  return found;
}

}  // namespace qor
