/*
 * Fits small tanh and softmax classifiers to labelled samples by backpropagation with Adam
 * updates. train() has the network fill a flat parameter vector, then for each batch clears the
 * gradient, lets accumulate() add one sample at a time, and updates once. Both networks cut the
 * vector into consecutive blocks and end in denseLayers; the digit network puts convolution and
 * pooling in front and carries the returned input gradient back into its kernels. The block order
 * in initialise() and accumulate() must agree.
 */
#include "trainer.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "cardscanner/core/cs_model_weights.h"
#include "cardscanner/core/cs_recognition.h"

namespace cardtrain {

namespace {

using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatMap = Eigen::Map<RowMajor>;
using ConstMatMap = Eigen::Map<const RowMajor>;
using VecMap = Eigen::Map<Eigen::VectorXf>;
using ConstVecMap = Eigen::Map<const Eigen::VectorXf>;

// Takes one draw per value in index order, so changing the order or size of the fills changes
// every later number from the same seed.
void uniformFill(std::mt19937_64& random, float* values, size_t count, double limit) {
  std::uniform_real_distribution<double> draw(-limit, limit);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>(draw(random));
}

// Softmax cross-entropy on logits o: the gradient o − onehot goes into `d`.
int softmaxLoss(const Eigen::VectorXf& o, int label, Eigen::VectorXf& d, float* loss) {
  // Subtracting the largest logit makes the largest exponent 0, so exp cannot overflow on big
  // logits. Logits 1000 and 1001 become exp(-1) and exp(0), giving about 0.269 and 0.731.
  float top = o.maxCoeff();
  Eigen::VectorXf e = (o.array() - top).exp().matrix();
  float total = e.sum();
  d = e / total;
  *loss += -std::log(std::max(d[label], 1e-12f));
  int predicted = 0;
  d.maxCoeff(&predicted);
  // The class is read before this step, because it can move the maximum: probabilities 0.2, 0.7,
  // 0.1 with label 1 become 0.2, -0.3, 0.1.
  d[label] -= 1;
  return predicted;
}

// The two dense layers shared by both networks: inputs f (n) → tanh hidden
// (m) → logits (k); fills the gradients and returns dL/df.
int denseLayers(const float* w1, const float* b1, const float* w2, const float* b2, const Eigen::VectorXf& f, int n,
                int m, int k, int label, float* gw1, float* gb1, float* gw2, float* gb2, float* loss,
                Eigen::VectorXf* df) {
  // The maps view the caller's memory without copying, so the pointers must cover m × n and k × m
  // floats in row-major order.
  ConstMatMap W1(w1, m, n);
  ConstMatMap W2(w2, k, m);
  Eigen::VectorXf h = (W1 * f + ConstVecMap(b1, m)).array().tanh().matrix();
  Eigen::VectorXf o = W2 * h + ConstVecMap(b2, k);
  Eigen::VectorXf dout;
  int predicted = softmaxLoss(o, label, dout, loss);
  // Gradients are added, never assigned, so the samples of a batch sum up until the caller clears
  // them.
  MatMap(gw2, k, m).noalias() += dout * h.transpose();
  VecMap(gb2, k) += dout;
  // The slope of tanh is written through its output, 1 - h²: a hidden value of 0.5 passes on 0.75
  // of the error.
  Eigen::VectorXf dh = ((W2.transpose() * dout).array() * (1 - h.array().square())).matrix();
  MatMap(gw1, m, n).noalias() += dh * f.transpose();
  VecMap(gb1, m) += dh;
  // Wanted only when a trainable stage precedes the dense layers; the row network passes null.
  if (df != nullptr) *df = W1.transpose() * dh;
  return predicted;
}

// The map sides are multiples of the 3×3 pooling window: 24 / 3 = 8 and 15 / 3 = 5. With kernels
// centred one cell in from the edge, the convolution reads cell rows 0 to 25 and columns 0 to 16.
constexpr int kMapRows = 24, kMapColumns = 15, kPooledRows = 8, kPooledColumns = 5;

}  // namespace

// ---- row network ----

size_t RowNetwork::parameterCount() const { return kCsRowNetworkSize; }

// Biases stay zero and only weights are drawn. The limit sqrt(6 / (inputs + outputs)) narrows as a
// layer widens: 204 inputs and 50 hidden units give about 0.154.
void RowNetwork::initialise(std::mt19937_64& random, std::vector<float>& p) const {
  p.assign(parameterCount(), 0.0f);
  uniformFill(random, p.data(), kCsRowHidden * kCsRowInputs, std::sqrt(6.0 / (kCsRowInputs + kCsRowHidden)));
  uniformFill(random, p.data() + kCsRowHidden * kCsRowInputs + kCsRowHidden, kCsRowOutputs * kCsRowHidden,
              std::sqrt(6.0 / (kCsRowHidden + kCsRowOutputs)));
}

int RowNetwork::accumulate(const std::vector<float>& p, const float* x, int label, std::vector<float>& g,
                           float* loss) const {
  // Block offsets; with 204, 50 and 3 units they are 0, 10200, 10250 and 10400, and the vector
  // ends at 10403. The gradient uses the same offsets.
  const size_t w1 = 0, b1 = w1 + kCsRowHidden * kCsRowInputs, w2 = b1 + kCsRowHidden, b2 = w2 + kCsRowOutputs * kCsRowHidden;
  Eigen::VectorXf f = ConstVecMap(x, kCsRowInputs);
  return denseLayers(p.data() + w1, p.data() + b1, p.data() + w2, p.data() + b2, f, kCsRowInputs, kCsRowHidden,
                     kCsRowOutputs, label, g.data() + w1, g.data() + b1, g.data() + w2, g.data() + b2, loss, nullptr);
}

// ---- digit network ----

size_t DigitNetwork::parameterCount() const { return kCsDigitNetworkSize; }

void DigitNetwork::initialise(std::mt19937_64& random, std::vector<float>& p) const {
  p.assign(parameterCount(), 0.0f);
  uniformFill(random, p.data(), kCsDigitKernelWeights, 1.0 / 3);
  // Steps over the kernel biases, which keep their zeros.
  float* w1 = p.data() + kCsDigitKernelWeights + kCsDigitKernels;
  uniformFill(random, w1, kCsDigitHidden * kCsDigitFeatures, std::sqrt(6.0 / (kCsDigitFeatures + kCsDigitHidden)));
  float* w2 = w1 + kCsDigitHidden * kCsDigitFeatures + kCsDigitHidden;
  uniformFill(random, w2, kCsDigitOutputs * kCsDigitHidden, std::sqrt(6.0 / (kCsDigitHidden + kCsDigitOutputs)));
}

// Runs forward through convolution, pooling, tanh and the dense layers, then sends the error back.
// Pooling passes a gradient only to the position that won its window, which is why the winners are
// recorded on the way forward.
int DigitNetwork::accumulate(const std::vector<float>& p, const float* x, int label, std::vector<float>& g,
                             float* loss) const {
  const size_t kw = 0, kb = kw + kCsDigitKernelWeights, w1 = kb + kCsDigitKernels,
               b1 = w1 + kCsDigitHidden * kCsDigitFeatures, w2 = b1 + kCsDigitHidden,
               b2 = w2 + kCsDigitOutputs * kCsDigitHidden;
  // Convolution and pooling, remembering where each pooled maximum came from.
  Eigen::VectorXf f(kCsDigitFeatures);
  // Holds positions in the unpooled map as row × 15 + column.
  int where[kCsDigitFeatures];
  for (int k = 0; k < static_cast<int>(kCsDigitKernels); ++k) {
    const float* kernel = p.data() + kw + k * 9;
    float map[kMapRows][kMapColumns];
    for (int r = 0; r < kMapRows; ++r) {
      for (int q = 0; q < kMapColumns; ++q) {
        float sum = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) sum += kernel[(dr + 1) * 3 + dc + 1] * x[(r + 1 + dr) * kCsCellWidth + q + 1 + dc];
        }
        map[r][q] = sum;
      }
    }
    for (int pr = 0; pr < kPooledRows; ++pr) {
      for (int pc = 0; pc < kPooledColumns; ++pc) {
        // Starts from the window's top left corner. The strict comparison below keeps the first of
        // equal values, so exactly one position receives the gradient.
        int best = pr * 3 * kMapColumns + pc * 3;
        float largest = map[pr * 3][pc * 3];
        for (int r = 0; r < 3; ++r) {
          for (int q = 0; q < 3; ++q) {
            if (map[pr * 3 + r][pc * 3 + q] > largest) {
              largest = map[pr * 3 + r][pc * 3 + q];
              best = (pr * 3 + r) * kMapColumns + pc * 3 + q;
            }
          }
        }
        int index = k * kPooledRows * kPooledColumns + pr * kPooledColumns + pc;
        // Adding the bias after pooling gives the same result as adding it to the whole map, since
        // it shifts all candidates of a window alike.
        f[index] = std::tanh(largest + p[kb + k]);
        where[index] = best;
      }
    }
  }
  Eigen::VectorXf df;
  int predicted = denseLayers(p.data() + w1, p.data() + b1, p.data() + w2, p.data() + b2, f, kCsDigitFeatures,
                              kCsDigitHidden, kCsDigitOutputs, label, g.data() + w1, g.data() + b1, g.data() + w2,
                              g.data() + b2, loss, &df);
  for (int index = 0; index < static_cast<int>(kCsDigitFeatures); ++index) {
    int k = index / (kPooledRows * kPooledColumns);
    float d = df[index] * (1 - f[index] * f[index]);
    g[kb + k] += d;
    // Undoes the position code: 93 is row 6, column 3.
    int r = where[index] / kMapColumns, q = where[index] % kMapColumns;
    float* gk = g.data() + kw + k * 9;
    for (int dr = -1; dr <= 1; ++dr) {
      // Each kernel weight is credited with the cell value it multiplied at the winning position,
      // so the indexing must mirror the forward convolution.
      for (int dc = -1; dc <= 1; ++dc) gk[(dr + 1) * 3 + dc + 1] += d * x[(r + 1 + dr) * kCsCellWidth + q + 1 + dc];
    }
  }
  return predicted;
}

// ---- training ----

void sharpenOutputs(std::vector<float>& parameters, size_t hidden, size_t outputs, float factor) {
  // The output layer is found from the end of the vector, which works for both networks: 50 hidden
  // and 3 outputs mean the last 153 values. The factor must be positive, or the order of the
  // logits is lost.
  const size_t layer = outputs * hidden + outputs;
  for (size_t i = parameters.size() - layer; i < parameters.size(); ++i) parameters[i] *= factor;
}

double accuracy(const Network& network, const std::vector<float>& parameters, const Dataset& data) {
  if (data.size() == 0) return 0;
  // accumulate() always writes a gradient, so it needs a full-sized vector here, though the sums
  // are never read.
  std::vector<float> scratch(network.parameterCount(), 0.0f);
  size_t right = 0;
  float loss = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    right += network.accumulate(parameters, data.sample(i), data.labels[i], scratch, &loss) == data.labels[i];
  }
  return static_cast<double>(right) / static_cast<double>(data.size());
}

std::vector<float> train(const Network& network, const Dataset& training, const Dataset& validation,
                         const TrainOptions& options) {
  // One generator serves both the initial weights and the shuffles, so an extra draw anywhere
  // changes the whole run.
  std::mt19937_64 random(options.seed);
  std::vector<float> p;
  network.initialise(random, p);
  size_t n = p.size();
  std::vector<float> g(n), m(n, 0.0f), v(n, 0.0f);
  std::vector<size_t> order(training.size());
  std::iota(order.begin(), order.end(), 0);
  const float beta1 = 0.9f, beta2 = 0.999f, epsilon = 1e-8f;
  long step = 0;
  for (int epoch = 0; epoch < options.epochs; ++epoch) {
    // The exponent runs from 0 to 1 over the epochs: with three epochs from 2e-3 to 1e-4 the
    // middle rate is about 4.5e-4. A single epoch uses the starting rate and avoids dividing by
    // zero.
    float rate = options.learningRate *
                 std::pow(options.finalLearningRate / options.learningRate,
                          options.epochs > 1 ? static_cast<float>(epoch) / static_cast<float>(options.epochs - 1) : 0.0f);
    std::shuffle(order.begin(), order.end(), random);
    float loss = 0;
    size_t right = 0;
    // The batch size must be above zero for the loop to advance. The last batch may be short: 70
    // samples in batches of 32 give 32, 32 and 6.
    for (size_t start = 0; start < order.size(); start += options.batch) {
      size_t end = std::min(order.size(), start + options.batch);
      std::fill(g.begin(), g.end(), 0.0f);
      for (size_t i = start; i < end; ++i) {
        size_t s = order[i];
        // Loss and hits are gathered while the parameters still change between batches, whereas
        // the validation figure uses the parameters at the end of the epoch.
        right += network.accumulate(p, training.sample(s), training.labels[s], g, &loss) == training.labels[s];
      }
      ++step;
      // Averages over the actual batch size, so a short last batch is not underweighted.
      float scale = 1.0f / static_cast<float>(end - start);
      // Corrects the moments for starting at zero. At step 1, c1 is 0.1 and m is 0.1 × grad, so
      // their quotient is the gradient itself. The step count runs on across epochs.
      float c1 = 1 - std::pow(beta1, static_cast<float>(step)), c2 = 1 - std::pow(beta2, static_cast<float>(step));
      for (size_t j = 0; j < n; ++j) {
        float grad = g[j] * scale;
        m[j] = beta1 * m[j] + (1 - beta1) * grad;
        v[j] = beta2 * v[j] + (1 - beta2) * grad * grad;
        p[j] -= rate * (m[j] / c1) / (std::sqrt(v[j] / c2) + epsilon);
      }
    }
    std::printf("%s epoch %d: rate %.5f loss %.4f train %.4f validation %.4f\n", options.name, epoch + 1, rate,
                loss / static_cast<float>(training.size()),
                static_cast<double>(right) / static_cast<double>(training.size()), accuracy(network, p, validation));
    std::fflush(stdout);
  }
  return p;
}

}  // namespace cardtrain
