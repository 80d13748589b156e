// Reference probabilities of the voice-activity model run by ONNX Runtime.
// usage: node vad_ort.js MODEL RAW_F32 OUT  (NODE_PATH points at onnxruntime-node)
const fs = require('fs');
const ort = require('onnxruntime-node');

async function main() {
  const [model, raw, out] = process.argv.slice(2);
  const buf = fs.readFileSync(raw);
  const audio = new Float32Array(buf.buffer, buf.byteOffset, Math.floor(buf.length / 4));
  // One thread: the reference must not depend on the machine's core count.
  const session = await ort.InferenceSession.create(model, { intraOpNumThreads: 1, interOpNumThreads: 1 });
  const W = 512, C = 64;
  const padded = audio.length + (W - (audio.length % W));
  const samples = new Float32Array(padded);
  samples.set(audio);
  let state = new ort.Tensor('float32', new Float32Array(2 * 128), [2, 1, 128]);
  const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
  const lines = [];
  for (let start = 0; start < padded; start += W) {
    const x = new Float32Array(W + C);
    for (let j = 0; j < W + C; j++) {
      const i = start - C + j;
      x[j] = i >= 0 ? samples[i] : 0;
    }
    const res = await session.run({ input: new ort.Tensor('float32', x, [1, W + C]), state, sr });
    state = res.stateN;
    lines.push(res.output.data[0].toFixed(7));
  }
  fs.writeFileSync(out, lines.join('\n') + '\n');
}
main().catch((e) => { console.error(e); process.exit(1); });
