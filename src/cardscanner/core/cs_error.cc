/*
 * Builds the exception and passes it to cv::error, which does not return.
 */
#include "cardscanner/core/cs_error.h"

#include <opencv2/core/core_c.h>

void cs_raise_error(int code, const char* message, const char* function, int line) {
  cv::error(cv::Exception(code, message, function, "OpenCV", line));
}
