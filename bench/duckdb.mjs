// The DuckDB peer: distinct lines of NEW that OLD lacks, sorted, into OUT.
import { DuckDBInstance } from '@duckdb/node-api';

const [oldPath, newPath, outPath] = process.argv.slice(2);
const quote = (s) => `'${s.replaceAll("'", "''")}'`;
const read = (p) =>
  `read_csv(${quote(p)}, header = false, delim = '\\x01', quote = '', escape = '', ` +
  `columns = {'x': 'VARCHAR'})`;
const instance = await DuckDBInstance.create(':memory:');
const db = await instance.connect();
await db.run(
  `COPY (SELECT x FROM ${read(newPath)} EXCEPT SELECT x FROM ${read(oldPath)} ORDER BY x) ` +
  `TO ${quote(outPath)} (FORMAT csv, HEADER false, QUOTE '', ESCAPE '')`);
