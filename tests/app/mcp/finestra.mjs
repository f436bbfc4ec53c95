// The assistant end to end: the official MCP SDK client starts the real `nivara --mcp`, whose bridge starts a
// window (offscreen, with its own settings folder and pipe), and drives a terminal against a loopback peer.
// Usage: node finestra.mjs <nivara executable>. Exit 77 when the SDK is not installed (test skipped).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

let Client, StdioClientTransport;
try {
  ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
} catch (failure) {
  console.log(`SKIP: @modelcontextprotocol/sdk is not installed (${failure.code ?? failure.message})`);
  process.exit(77);
}

const nivara = process.argv[2];
assert.ok(nivara, 'usage: node finestra.mjs <nivara executable>');

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'nivara-mcp-'));
const runtime = path.join(base, 'run');
fs.mkdirSync(runtime, { mode: 0o700 });
const pipe = `nivara-e2e-${process.pid}`;
const env = {
  PATH: process.env.PATH,
  HOME: process.env.HOME ?? base,
  NIVARA_CARTELLA: path.join(base, 'dati'),
  XDG_RUNTIME_DIR: runtime,
  XDG_CONFIG_HOME: path.join(base, 'config'),
  NIVARA_PIPE: pipe,
  QT_QPA_PLATFORM: 'offscreen',
  // The automatic update check asks loopback only, where nobody answers.
  NIVARA_AGGIORNAMENTI: 'http://127.0.0.1:9/x.json',
};

// The windows started with our pipe name: found by their environment, since the bridge leaves them running.
function windows() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      const args = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0');
      if (environ.includes(`NIVARA_PIPE=${pipe}`) && !args.includes('--mcp')) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return found;
}

async function endWindows() {
  for (const pid of windows()) {
    try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
  }
  for (let i = 0; i < 100 && windows().length > 0; ++i) await new Promise((r) => setTimeout(r, 50));
  for (const pid of windows()) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
  }
}

// A loopback peer that answers every line with "eco: " + the line and a prompt.
const peer = net.createServer((socket) => {
  let pending = '';
  socket.on('data', (chunk) => {
    pending += chunk.toString('utf8');
    let end;
    while ((end = pending.search(/[\r\n]/)) >= 0) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      if (line.length > 0) socket.write(`eco: ${line}\r\n> `);
    }
  });
  socket.on('error', () => {});
});
await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));
const port = peer.address().port;

let client;
try {
  const transport = new StdioClientTransport({ command: nivara, args: ['--mcp'], env, stderr: 'inherit' });
  client = new Client({ name: 'nivara-e2e', version: '0.0.1' });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'nivara');
  assert.equal(windows().length, 1, 'the bridge started one window');

  const { tools } = await client.listTools();
  assert.equal(tools.length, 22);

  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    return { result, text: result.content?.[0]?.text ?? '' };
  };
  const ok = async (name, args) => {
    const { result, text } = await call(name, args);
    assert.equal(result.isError, false, `${name}: ${text}`);
    return text;
  };

  const opened = await ok('nuova_sessione', {});
  const n = Number(/^ok, sessione (\d+) \(non connessa\)$/.exec(opened)?.[1]);
  assert.ok(n > 0, opened);
  assert.equal(await ok('salva_connessione', { nome: 'eco', tipo: 'TCP', host: '127.0.0.1', numero_porta: port }),
    'ok, salvata «eco»');
  assert.match(await ok('connetti', { sessione: n, nome: 'eco' }), /^ok, sessione \d+ connessa a «eco»/);
  assert.match(await ok('elenca_sessioni'), new RegExp(`\\* ${n}: .*\\(connessa: `));
  assert.match(await ok('invia', { sessione: n, testo: 'ciao nivara' }), /^ok, mandati 12 byte$/);
  assert.match(await ok('leggi_uscita', { sessione: n, attesa_ms: 20000, fino_a: '> ' }), /eco: ciao nivara/);
  assert.match(await ok('leggi_schermo', { sessione: n }), /eco: ciao nivara/);

  const shot = await client.callTool({ name: 'schermata', arguments: { sessione: n } });
  assert.equal(shot.isError, false);
  const image = shot.content.find((c) => c.type === 'image');
  assert.ok(image, JSON.stringify(shot.content.map((c) => c.type)));
  assert.equal(image.mimeType, 'image/png');
  const png = Buffer.from(image.data, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(png.subarray(12, 16).toString('latin1'), 'IHDR');
  assert.ok(png.readUInt32BE(16) > 0 && png.readUInt32BE(20) > 0);

  // A second bridge reaches the same window while the first stays connected; --mcp wins over the other run
  // modes.
  const second = new Client({ name: 'nivara-e2e-2', version: '0.0.1' });
  await second.connect(new StdioClientTransport({
    command: nivara, args: ['--aggiornamenti', '--mcp'], env, stderr: 'inherit',
  }));
  assert.equal((await second.listTools()).tools.length, 22);
  const listed = await second.callTool({ name: 'elenca_sessioni', arguments: {} });
  assert.match(listed.content[0].text, new RegExp(`\\* ${n}: `));
  await second.close();
  assert.equal(windows().length, 1, 'no second window');

  assert.equal(await ok('chiudi_sessione', { sessione: n }), `ok, chiusa la sessione ${n}`);
  const gone = await call('stato', { sessione: n });
  assert.equal(gone.result.isError, true);
  assert.equal(gone.text, `sessione ${n} non trovata`);
  console.log('MCP end to end: ok');
} finally {
  await client?.close().catch(() => {});
  await endWindows();
  peer.close();
  fs.rmSync(base, { recursive: true, force: true });
}
