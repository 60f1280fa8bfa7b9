// Loads MJCF files in MuJoCo 3, the WebAssembly build that researchers run from the npm registry,
// and reports what it made of each, for the C++ tests (tests/support/mujoco3.h).
//
// node load_mjcf.mjs [REQUESTS.json]: the file (else standard input) holds a JSON array of
// requests, each
//   {"model": "/abs/robot.xml", "qpos": [{"joint": value, ...}, ...], "steps": 0}
// where qpos and steps may be left out. Standard output: one JSON line per request, in order:
//   {"version": "3.5.1", "loaded": false, "error": "MuJoCo's text"}
//   {"version": "3.5.1", "loaded": true, "bodies": [{"name", "mass", "ipos", "inertia", "iquat"}],
//    "joints": [{"name", "limited", "range"}], "meshes": 1,
//    "poses": [[{"name", "pos", "quat"}, ...], ...], "warnings": 0, "finite": true}
// poses holds the bodies' world poses after mj_kinematics, one list per qpos entry; warnings
// counts MuJoCo's warnings and finite tells whether qpos stayed finite over the steps. A request
// the checker itself could not carry out (an unreadable file, a joint the model lacks) gets
//   {"version": "3.5.1", "loaded": false, "fault": "what went wrong"}
// JSON numbers are printed shortest-exact, so the doubles arrive unchanged.
import fs from 'node:fs';
import path from 'node:path';
import loadMujoco from 'mujoco';

const mj = await loadMujoco();
const version = mj.mj_versionString();

// MuJoCo reads files from its own in-memory file system: the model and every mesh file it names
// are copied in, under a directory of their own per request.
function copyIn(model, dir) {
  const text = fs.readFileSync(model, 'utf8');
  mj.FS.mkdirTree(dir);
  const inside = path.posix.join(dir, path.basename(model));
  mj.FS.writeFile(inside, text);
  const compiler = text.match(/<compiler\b[^>]*\bmeshdir="([^"]*)"/);
  const meshdir = compiler ? compiler[1] : '';
  for (const m of text.matchAll(/<mesh\b[^>]*\bfile="([^"]*)"/g)) {
    const from = path.join(path.dirname(model), meshdir, m[1]);
    if (!fs.existsSync(from)) continue;  // MuJoCo reports the missing file itself
    const to = path.posix.join(dir, meshdir, m[1]);
    mj.FS.mkdirTree(path.posix.dirname(to));
    mj.FS.writeFile(to, fs.readFileSync(from));
  }
  return inside;
}

function removeTree(dir) {
  for (const name of mj.FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const p = path.posix.join(dir, name);
    if (mj.FS.isDir(mj.FS.stat(p).mode)) removeTree(p); else mj.FS.unlink(p);
  }
  mj.FS.rmdir(dir);
}

const slice = (view, at, n) => Array.from(view.subarray(at, at + n));

function check(request, n) {
  const dir = `/job${n}`;
  let model = null;
  let data = null;
  try {
    const inside = copyIn(request.model, dir);
    try {
      model = mj.MjModel.mj_loadXML(inside);
    } catch (e) {
      return {version, loaded: false, error: String(e.message ?? e).replace(/^MuJoCo Error: /, '').trim()};
    }
    const bodyObject = mj.mjtObj.mjOBJ_BODY.value;
    const jointObject = mj.mjtObj.mjOBJ_JOINT.value;
    const bodies = [];
    for (let b = 0; b < model.nbody; ++b) {
      bodies.push({
        name: mj.mj_id2name(model, bodyObject, b) ?? '',
        mass: model.body_mass[b],
        ipos: slice(model.body_ipos, 3 * b, 3),
        inertia: slice(model.body_inertia, 3 * b, 3),
        iquat: slice(model.body_iquat, 4 * b, 4),
      });
    }
    const joints = [];
    for (let j = 0; j < model.njnt; ++j) {
      joints.push({
        name: mj.mj_id2name(model, jointObject, j) ?? '',
        limited: model.jnt_limited[j] !== 0,
        range: slice(model.jnt_range, 2 * j, 2),
      });
    }
    data = new mj.MjData(model);
    const poses = [];
    for (const sample of request.qpos ?? []) {
      mj.mj_resetData(model, data);
      for (const [joint, value] of Object.entries(sample)) {
        const j = mj.mj_name2id(model, jointObject, joint);
        if (j < 0) throw new Error(`no joint ${JSON.stringify(joint)} in the model`);
        data.qpos[model.jnt_qposadr[j]] = value;
      }
      mj.mj_kinematics(model, data);
      poses.push(bodies.map((body, b) => ({
        name: body.name,
        pos: slice(data.xpos, 3 * b, 3),
        quat: slice(data.xquat, 4 * b, 4),
      })));
    }
    mj.mj_resetData(model, data);
    for (let s = 0; s < (request.steps ?? 0); ++s) mj.mj_step(model, data);
    let warnings = 0;
    const stats = data.warning;
    for (let w = 0; w < stats.size(); ++w) warnings += stats.get(w).number;
    const finite = Array.from(data.qpos).every(Number.isFinite);
    return {version, loaded: true, bodies, joints, meshes: model.nmesh, poses, warnings, finite};
  } finally {
    if (data) data.delete();
    if (model) model.delete();
    try { removeTree(dir); } catch { /* nothing was copied */ }
  }
}

const requests = JSON.parse(fs.readFileSync(process.argv[2] ?? 0, 'utf8'));
requests.forEach((request, n) => {
  let answer;
  try {
    answer = check(request, n);
  } catch (e) {
    answer = {version, loaded: false, fault: String(e.message ?? e)};
  }
  fs.writeSync(1, JSON.stringify(answer) + '\n');
});
// Once MuJoCo has aborted (a fault of the checker's, reported above), the module keeps Node's
// event loop alive: the answers are written synchronously, and the process ends here.
process.exit(0);
