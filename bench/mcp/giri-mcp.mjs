// Round trips of the assistant's tool calls on this machine, the way the assistant makes them: the official
// MCP SDK client, the `nivara --mcp` bridge process, the window's pipe, the tools. Not a test: run by hand
// (see README.md).
//
//   stato                 one tools/call of stato, answered from the UI thread;
//   invia+leggi_uscita    invia a line to a loopback echo peer, then leggi_uscita with fino_a its answer;
//                         the two calls together, with the peer answering at once;
//   leggi_uscita, attesa  the same with the peer answering 5 ms after the line arrived, so that the read is
//                         already waiting for it: how long after the answer left the peer the read's result
//                         is back in the client ("ritardo").
//
// Usage: node giri-mcp.mjs <nivara executable> [rounds]   (from the folder holding the SDK's node_modules)
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const nivara = process.argv[2];
if (!nivara) {
  console.error('usage: node giri-mcp.mjs <nivara executable> [rounds]');
  process.exit(2);
}
const Giri = Number(process.argv[3] ?? 2000);
const Riscaldamento = 200;
const Ritardo = 5; // ms the peer waits before answering, in the third case

const base = fs.mkdtempSync(path.join(os.tmpdir(), 'nivara-bench-mcp-'));
const runtime = path.join(base, 'run');
fs.mkdirSync(runtime, { mode: 0o700 });
const pipe = `nivara-bench-${process.pid}`;
const env = {
  PATH: process.env.PATH,
  HOME: base,
  NIVARA_CARTELLA: path.join(base, 'dati'),
  XDG_RUNTIME_DIR: runtime,
  NIVARA_PIPE: pipe,
  QT_QPA_PLATFORM: 'offscreen',
  NIVARA_AGGIORNAMENTI: 'http://127.0.0.1:9/x.json',
};

// The echo peer: "r" + the line + CR LF and the prompt "> ", at once or after Ritardo ms; notes when each
// answer was written.
let ritardo = 0;
const partite = new Map();
const peer = net.createServer((presa) => {
  presa.setNoDelay(true);
  let resto = '';
  presa.on('data', (pezzo) => {
    resto += pezzo.toString('latin1');
    let fine;
    while ((fine = resto.indexOf('\r')) >= 0) {
      const riga = resto.slice(0, fine);
      resto = resto.slice(fine + 1);
      const rispondi = () => {
        presa.write(`r${riga}\r\n> `);
        partite.set(riga, performance.now());
      };
      if (ritardo > 0) setTimeout(rispondi, ritardo);
      else rispondi();
    }
  });
  presa.on('error', () => {});
});
await new Promise((resolve) => peer.listen(0, '127.0.0.1', resolve));

function finestre() {
  const trovate = [];
  for (const voce of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(voce)) continue;
    try {
      const environ = fs.readFileSync(`/proc/${voce}/environ`, 'latin1').split('\0');
      const argomenti = fs.readFileSync(`/proc/${voce}/cmdline`, 'latin1').split('\0');
      if (environ.includes(`NIVARA_PIPE=${pipe}`) && !argomenti.includes('--mcp')) trovate.push(Number(voce));
    } catch { /* gone */ }
  }
  return trovate;
}

function quantile(campioni, q) {
  const ordinati = [...campioni].sort((a, b) => a - b);
  return ordinati[Math.min(ordinati.length - 1, Math.floor(q * ordinati.length))];
}

function riga(nome, campioni) {
  const f = (x) => x.toFixed(3).padStart(8);
  console.log(`${nome.padEnd(28)} n=${String(campioni.length).padStart(5)}  mediana ${f(quantile(campioni, 0.5))} ms` +
    `  p99 ${f(quantile(campioni, 0.99))} ms  massimo ${f(Math.max(...campioni))} ms`);
}

const client = new Client({ name: 'nivara-bench', version: '0.0.1' });
try {
  await client.connect(new StdioClientTransport({ command: nivara, args: ['--mcp'], env, stderr: 'inherit' }));
  const chiama = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    if (result.isError) throw new Error(`${name}: ${result.content?.[0]?.text}`);
    return result.content?.[0]?.text ?? '';
  };
  await chiama('salva_connessione', { nome: 'eco', tipo: 'TCP', host: '127.0.0.1', numero_porta: peer.address().port });
  const n = Number(/^ok, sessione (\d+)/.exec(await chiama('nuova_sessione', { connessione: 'eco' }))[1]);

  console.log(`${os.cpus().length} CPU ${os.cpus()[0].model}; carico ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`);

  const stato = [];
  for (let i = 0; i < Riscaldamento + Giri; ++i) {
    const t0 = performance.now();
    await chiama('stato', { sessione: n });
    if (i >= Riscaldamento) stato.push(performance.now() - t0);
  }
  riga('stato', stato);

  const coppia = [];
  const soloInvia = [];
  const soloLeggi = [];
  for (let i = 0; i < Riscaldamento + Giri; ++i) {
    const t0 = performance.now();
    await chiama('invia', { sessione: n, testo: `a${i}` });
    const t1 = performance.now();
    const letto = await chiama('leggi_uscita', { sessione: n, attesa_ms: 10000, fino_a: `ra${i}\n> ` });
    const t2 = performance.now();
    if (!letto.includes(`ra${i}`)) throw new Error(`round ${i}: ${letto}`);
    if (i >= Riscaldamento) {
      coppia.push(t2 - t0);
      soloInvia.push(t1 - t0);
      soloLeggi.push(t2 - t1);
    }
  }
  riga('invia+leggi_uscita', coppia);
  riga('  invia', soloInvia);
  riga('  leggi_uscita', soloLeggi);

  ritardo = Ritardo;
  const sveglia = [];
  const giriAttesa = Math.max(200, Math.floor(Giri / 4));
  for (let i = 0; i < 50 + giriAttesa; ++i) {
    const nome = `b${i}`;
    await chiama('invia', { sessione: n, testo: nome });
    const letto = await chiama('leggi_uscita', { sessione: n, attesa_ms: 10000, fino_a: `r${nome}\n> ` });
    const arrivo = performance.now();
    if (!letto.includes(`r${nome}`)) throw new Error(`round ${i}: ${letto}`);
    if (i >= 50) sveglia.push(arrivo - partite.get(nome));
  }
  riga(`leggi_uscita, ritardo`, sveglia);
} finally {
  await client.close().catch(() => {});
  for (const pid of finestre()) {
    try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
  }
  peer.close();
  setTimeout(() => fs.rmSync(base, { recursive: true, force: true }), 1000);
}
