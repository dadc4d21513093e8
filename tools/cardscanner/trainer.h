#pragma once
// A small trainer for the recognition core's networks, over parameter
// vectors stored exactly as the core's weight table holds them (row-major,
// one row per output unit), so a trained vector is copied into the table as
// it is. Plain stochastic gradient descent with Adam steps, single-threaded
// and seeded: the same data and seed give the same bits.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace cardtrain {

// Samples of one fixed input size with class labels.
struct Dataset {
  size_t dim = 0;
  std::vector<float> features;
  std::vector<uint8_t> labels;

  size_t size() const { return labels.size(); }
  const float* sample(size_t i) const { return features.data() + i * dim; }
  void add(const float* x, uint8_t label) {
    features.insert(features.end(), x, x + dim);
    labels.push_back(label);
  }
};

// One network: its parameters, and the loss gradient of one sample added
// into `gradient`; returns the sample's predicted class.
class Network {
 public:
  virtual ~Network() = default;
  virtual size_t parameterCount() const = 0;
  virtual void initialise(std::mt19937_64& random, std::vector<float>& parameters) const = 0;
  virtual int accumulate(const std::vector<float>& parameters, const float* x, int label,
                         std::vector<float>& gradient, float* loss) const = 0;
};

// 204 row inputs → 50 tanh → 3 softmax.
class RowNetwork : public Network {
 public:
  size_t parameterCount() const override;
  void initialise(std::mt19937_64& random, std::vector<float>& parameters) const override;
  int accumulate(const std::vector<float>& parameters, const float* x, int label, std::vector<float>& gradient,
                 float* loss) const override;
};

// 27×19 cell → 8 kernels 3×3 → 3×3 max pooling → bias, tanh (320) → 32 tanh → 10 softmax.
class DigitNetwork : public Network {
 public:
  size_t parameterCount() const override;
  void initialise(std::mt19937_64& random, std::vector<float>& parameters) const override;
  int accumulate(const std::vector<float>& parameters, const float* x, int label, std::vector<float>& gradient,
                 float* loss) const override;
};

struct TrainOptions {
  int epochs = 10;
  size_t batch = 32;
  float learningRate = 2e-3f;
  float finalLearningRate = 1e-4f;  // reached by the last epoch, geometrically
  uint64_t seed = 1;
  const char* name = "network";
};

// Trains from a seeded initialisation; prints the loss and the accuracy on
// `validation` after each epoch. Returns the parameters.
std::vector<float> train(const Network& network, const Dataset& training, const Dataset& validation,
                         const TrainOptions& options);

// Multiplies a network's output layer (its last `outputs` × `hidden` weights
// and `outputs` biases) by `factor`: each prediction keeps its class, and its
// probabilities grow more decided for a factor above 1.
void sharpenOutputs(std::vector<float>& parameters, size_t hidden, size_t outputs, float factor);

// The share of samples whose predicted class is the label.
double accuracy(const Network& network, const std::vector<float>& parameters, const Dataset& data);

}  // namespace cardtrain
