// Every exact text that the Python layer shows to users, in one place.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace brenmar_tovask::python::texts {

inline constexpr const char* kModuleName = "brenmar_tovask";
inline constexpr const char* kModuleDoc = "";  // present, so the module's __doc__ is ""

// Class docs, and method doc bodies. The published doc puts the name and the text signature in
// front of each (see `doc_with_signature`).
inline constexpr const char* kSelectionDoc =
    "Python wrapper for the Selection class.\n"
    "\n"
    "It provides a Python interface to the native implementation of the sample selection "
    "algorithms.";
inline constexpr const char* kAddWeightingStrategyDoc =
    "Add a weighting strategy to the selection.\n"
    "\n"
    "# Arguments\n"
    "* `weights` - List of base weights for each sample\n"
    "* `strength` - Strength multiplier for this strategy";
inline constexpr const char* kAddDiversifyingStrategyDoc =
    "Add a diversifying strategy to the selection.\n"
    "\n"
    "# Arguments\n"
    "* `embeddings` - Vector of embeddings for all samples\n"
    "* `strength` - Strength multiplier for this strategy";
// Its list of arguments names `selected_samples`, which the method does not take.
inline constexpr const char* kRunSelectionDoc =
    "Run the selection algorithm.\n"
    "\n"
    "# Arguments\n"
    "* `selected_samples` - List of already selected sample indices\n"
    "* `n_total_samples` - Total number of samples available\n"
    "* `n_samples_to_select` - Number of samples to select in total\n"
    "\n"
    "# Returns\n"
    "A list of selected sample indices";

inline constexpr const char* kTypicalityDoc =
    "Python wrapper for the Typicality class.\n"
    "\n"
    "It provides a Python interface to the native implementation of the typicality "
    "calculation.";
inline constexpr const char* kCalculateTypicalityDoc =
    "Calculate typicality for each embedding.\n"
    "\n"
    "# Arguments\n"
    "* `num_nearest_neighbors` - The number of nearest neighbors (K) to consider for typicality\n"
    "  calculation.\n"
    "\n"
    "# Returns\n"
    "A list of typicality scores, one for each embedding.";

inline constexpr const char* kTwoDimEmbeddingDoc =
    "Python wrapper for the TwoDimEmbedding class.\n"
    "\n"
    "It provides a Python interface to the native implementation of the 2D embedding "
    "calculation.";
inline constexpr const char* kCalculate2dEmbeddingDoc =
    "Calculate the 2D embedding for the embeddings.\n"
    "\n"
    "# Returns\n"
    "A list of 2D embeddings, one for each input embedding. Each 2D embedding is given as (x, y)\n"
    "coordinates.";

// "(a, b)": the text signature of a constructor; "()" without parameters.
inline std::string constructor_signature(std::span<const char* const> parameters) {
  std::string text = "(";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) text += ", ";
    text += parameters[i];
  }
  text += ")";
  return text;
}

// "($self, a, b)": the text signature of a method; "($self)" without parameters.
inline std::string method_signature(std::span<const char* const> parameters) {
  std::string text = "($self";
  for (const char* parameter : parameters) {
    text += ", ";
    text += parameter;
  }
  text += ")";
  return text;
}

// "<name><signature>\n--\n\n<doc>": the interpreter splits off the signature.
inline std::string doc_with_signature(std::string_view name, std::string_view signature,
                                      std::string_view doc) {
  std::string text(name);
  text += signature;
  text += "\n--\n\n";
  text += doc;
  return text;
}

// The full name given to the interpreter, which then shows "builtins" as the `__module__`.
inline std::string type_full_name(std::string_view class_name) {
  return "builtins." + std::string(class_name);
}

// The function the module registers with `atexit` (not a module attribute).
inline constexpr const char* kExitHookName = "note_finalizing_thread";

// The internal-error exception: a BaseException subclass that is not a module attribute.
inline constexpr const char* kInternalErrorName = "brenmar_tovask.PanicException";
inline constexpr const char* kInternalErrorDoc =
    "Raised when a fatal internal error ends a call into brenmar_tovask.";
inline constexpr const char* kGenericFatal = "a fatal internal error occurred without a message";

// Resuming an internal-error exception that Python code raised inside a conversion.
inline constexpr const char* kResumeNotice =
    "--- brenmar_tovask is resuming a fatal internal error raised again by Python code ---";
inline constexpr const char* kResumeStackTrace = "Python stack trace below:";
inline constexpr const char* kResumeUnreadable =
    "a fatal internal error raised again by Python code (its message could not be read)";

inline constexpr const char* kPythonApiCallFailed = "Python API call failed";
inline constexpr const char* kNoErrorPending = "attempted to fetch exception but none was set";
inline constexpr const char* kSecondInitialisation =
    "brenmar_tovask is built for CPython 3.8 or older and may only be initialized once per "
    "interpreter process";
inline constexpr const char* kAppendToAll = "could not append __name__ to __all__";
inline constexpr const char* kDocHasNul = "class doc cannot contain nul bytes";

inline constexpr const char* kAlreadyBorrowed = "Already borrowed";
inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";

// An instance that another `__new__` made without building its native state.
inline std::string not_constructed(std::string_view class_name) {
  return std::string(class_name) + " object was not initialized by " + std::string(class_name) +
         "()";
}

// Prefix of the RuntimeError of a failed 2-D embedding.
inline constexpr const char* kEmbeddingErrorPrefix = "Error during 2D embedding calculation: ";

inline constexpr const char* kStrRefused = "a str cannot be extracted into a list";
inline constexpr const char* kUnknownTypeName = "<failed to extract type name>";
inline constexpr const char* kSequenceTarget = "Sequence";
inline constexpr const char* kUnprintableTypeError = "<unprintable TypeError object>";

// "'<qualname>' object cannot be converted to '<target>'".
inline std::string cannot_convert(std::string_view qualname, std::string_view target) {
  std::string text = "'";
  text += qualname;
  text += "' object cannot be converted to '";
  text += target;
  text += "'";
  return text;
}

// Prefix of a TypeError raised by the conversion of one argument.
inline std::string argument_prefix(std::string_view parameter) {
  std::string text = "argument '";
  text += parameter;
  text += "': ";
  return text;
}

inline std::string initializing_class_failed(std::string_view class_name) {
  return "An error occurred while initializing class " + std::string(class_name);
}

inline std::string type_object_failed(std::string_view class_name) {
  return "failed to create type object for " + std::string(class_name);
}

// "<Class>.<callable>()", the name that starts every binding error.
inline std::string full_name(std::string_view class_name, std::string_view callable) {
  std::string text(class_name);
  text += ".";
  text += callable;
  text += "()";
  return text;
}

inline std::string too_many_positional(std::string_view full, std::size_t parameters,
                                       std::size_t given) {
  return std::string(full) + " takes " + std::to_string(parameters) + " positional arguments but " +
         std::to_string(given) + (given == 1 ? " was" : " were") + " given";
}

inline std::string multiple_values(std::string_view full, std::string_view parameter) {
  return std::string(full) + " got multiple values for argument '" + std::string(parameter) + "'";
}

// The keyword's str() goes between these two pieces; it may not be valid UTF-8.
inline std::string unexpected_keyword_head(std::string_view full) {
  return std::string(full) + " got an unexpected keyword argument '";
}
inline constexpr const char* kUnexpectedKeywordTail = "'";

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
inline std::string quoted_name_list(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        text += " and ";
      } else {
        text += (i + 1 == names.size()) ? ", and " : ", ";
      }
    }
    text += "'";
    text += names[i];
    text += "'";
  }
  return text;
}

inline std::string missing_required(std::string_view full,
                                    std::span<const std::string_view> missing) {
  return std::string(full) + " missing " + std::to_string(missing.size()) +
         " required positional " + (missing.size() == 1 ? "argument" : "arguments") + ": " +
         quoted_name_list(missing);
}

}  // namespace brenmar_tovask::python::texts
