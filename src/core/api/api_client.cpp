/*
 * Wraps the request pipeline in calls that differ in what they accept as an answer: the whole
 * response, an object, a list or nothing. Each call prepares the request, awaits the fetch and,
 * where a shape is required, throws DecodeError if the data doesn't have it. Image uploads are
 * built as a multipart form and go through the same path.
 */
#include "core/api/api_client.h"

#include "core/api/domain_manager.h"
#include "core/models/json_decode.h"

#include <stdexcept>

namespace lirano {

Json ApiClient::expectObject(Json data) {
  if (!data.is_object())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: ожидался объект"));
  return data;
}

Json ApiClient::expectList(Json data) {
  if (!data.is_array())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: ожидался список"));
  return data;
}

// A single value becomes a list of one, so {"id": 1} gives [{"id": 1}]; null gives a list holding
// null.
Json ApiClient::wrapAsList(Json data) {
  if (data.is_array())
    return data;
  Json list = Json::array();
  list.push_back(std::move(data));
  return list;
}

ApiClient::ApiClient(ApiContext context)
    : m_pipeline(ApiPipeline::create(ApiPipeline::Collaborators{
          context.domains, context.secure, context.clock, context.debugLog, context.network})),
      m_uploadEndpoint(context.uploadEndpoint) {
  // Removes every trailing slash, so "/images//" becomes "/images".
  while (m_uploadEndpoint.endsWith(QLatin1Char('/')))
    m_uploadEndpoint.chop(1);
}

ApiClient::~ApiClient() {
  m_pipeline->close();
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request) {
  auto pipeline = m_pipeline; // the client may go away while the request runs
  ApiRequest prepared = pipeline->prepare(std::move(request));
  ApiResponse response = co_await pipeline->fetch(std::move(prepared));
  co_return response;
}

QCoro::Task<Json> ApiClient::object(ApiRequest request) {
  // Held in the coroutine for the same reason as in send(): `this` is not used after the await.
  auto pipeline = m_pipeline;
  ApiRequest prepared = pipeline->prepare(std::move(request));
  ApiResponse response = co_await pipeline->fetch(std::move(prepared));
  co_return expectObject(std::move(response.data));
}

QCoro::Task<Json> ApiClient::list(ApiRequest request) {
  auto pipeline = m_pipeline;
  ApiRequest prepared = pipeline->prepare(std::move(request));
  ApiResponse response = co_await pipeline->fetch(std::move(prepared));
  co_return expectList(std::move(response.data));
}

// The answer's data is ignored, but an exception from the fetch still reaches the caller.
QCoro::Task<> ApiClient::nothing(ApiRequest request) {
  auto pipeline = m_pipeline;
  ApiRequest prepared = pipeline->prepare(std::move(request));
  co_await pipeline->fetch(std::move(prepared));
}

MultipartForm ApiClient::imageForm(const std::optional<QString> &text,
                                   const ImageAttachment &image) {
  // Strict decoding: one invalid character rejects the whole image, and the exception leaves
  // before a request is sent.
  const auto bytes = QByteArray::fromBase64Encoding(image.base64.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes)
    throw std::invalid_argument("Не удалось прочитать изображение");
  MultipartForm form;
  // Empty text is treated like missing text, and the form's field stays unset.
  if (text && !text->isEmpty())
    form.text = *text;
  form.fileField = QStringLiteral("image");
  form.fileBytes = *bytes;
  form.fileName = image.fileName;
  // The type follows the file name, not the bytes: only a lower-case ".png" ending gives PNG, and
  // everything else is sent as JPEG.
  form.contentType = image.fileName.endsWith(QLatin1String(".png"), Qt::CaseSensitive)
                         ? QByteArrayLiteral("image/png")
                         : QByteArrayLiteral("image/jpeg");
  return form;
}

QCoro::Task<Json> ApiClient::upload(QString url, std::optional<QString> text,
                                    ImageAttachment image) {
  ApiRequest request;
  request.method = "POST";
  request.path = url;
  request.multipart = imageForm(text, image);
  request.timeouts = Timeouts::sendReceive(std::chrono::seconds(60));
  request.sentAtMostOnce();
  // Going through object() means an upload answered with anything but a JSON object fails with
  // DecodeError.
  Json answer = co_await object(std::move(request));
  co_return answer;
}

} // namespace lirano
