#pragma once
// The printer's own make and model, asked over IPP for a printer added by its address
// (printer_model.cpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vd::app {

// A Get-Printer-Attributes request asking only for printer-make-and-model.
std::string ippModelRequest(std::string_view printerUri, std::uint32_t requestId);
// printer-make-and-model from an IPP answer, cleaned; "" for a failed or malformed one.
std::string ippModelFromAnswer(std::string_view answer);
// The make and model without what the driverless driver adds (" - IPP Everywhere", ", driverless").
std::string printerModelWithoutDriver(std::string_view model);
// The HTTP address an ipp:// printer address is reached at ("" for any other scheme).
std::string ippHttpAddress(std::string_view uri);
// Asks the printer at an ipp:// address for its make and model within the limit; "" when
// it does not answer in time (or the address is no ipp:// one).
std::string queryPrinterModel(const std::string& uri, std::chrono::milliseconds limit);
// How an add asks the printer for its own make and model; empty is the real question,
// within kModelQueryLimit (a silent printer is named as typed).
inline constexpr std::chrono::milliseconds kModelQueryLimit{4000};
using PrinterModelQuery = std::function<std::string(const std::string& uri)>;
// An added queue's description: the model discovery heard, else the one the printer
// reported, else the name the user typed.
std::string addedPrinterInfo(std::string_view discovered, std::string_view reported, std::string_view typed);

}  // namespace vd::app
