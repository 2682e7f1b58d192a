/*
 * Turns the two second counts set by the build into the schedule's milliseconds.
 */
#include "update/check_schedule.h"

namespace tovina::update {

CheckSchedule build_check_schedule() {
  return {std::chrono::seconds(TOVINA_BUILD_UPDATE_CHECK_FIRST_DELAY_S),
          std::chrono::seconds(TOVINA_BUILD_UPDATE_CHECK_PERIOD_S)};
}

}  // namespace tovina::update
